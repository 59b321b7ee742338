# The parts of the report's page, for cmake/embed_report.cmake and the
# build's dependencies. Paths are relative to this directory.

# The page's own script, in this order: each file defines one module (a
# variable report<Name>) that the later ones use. The files are plain
# scripts put one after the other; the pure ones (format, data, figures,
# tables, labels) also load in Node with require(), where report/test/
# tests them.
set(REPORT_MODULES
  format.js    # times and numbers as text
  data.js      # the data block decoded into plain arrays
  figures.js   # the chart's time axis, colours, levels of detail, figures of a range
  tables.js    # the splits, stops and glitches as rows of text
  labels.js    # where the names of places go: cells taken, names placed
  geography.js # the land, coasts, borders, names and tiles under the track
  map.js       # the map: Leaflet, the track's canvas, grid, marks, tooltip
  chart.js     # the speed chart: uPlot
  summary.js   # the summary table
  main.js      # the page: puts the parts together
)

# The libraries inlined into the page, from npm (package.json and
# package-lock.json here; `npm ci` installs them into node_modules/):
# NAME, then its script, style sheet and licence.
set(REPORT_LIBRARIES
  leaflet node_modules/leaflet/dist/leaflet.js node_modules/leaflet/dist/leaflet.css
          node_modules/leaflet/LICENSE
  uplot node_modules/uplot/dist/uPlot.iife.min.js node_modules/uplot/dist/uPlot.min.css
        node_modules/uplot/LICENSE
)
