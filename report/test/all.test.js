// All the tests of the report page's script in one process, which starts
// faster than one a file.
'use strict';

require('./format.test.js');
require('./data.test.js');
require('./figures.test.js');
require('./tables.test.js');
require('./labels.test.js');
require('./page.test.js');
