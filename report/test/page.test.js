// The page that cmake/embed_report.cmake builds (CONV_REPORT_TEMPLATE, or
// build/report_page.html): one data placeholder, a policy that refuses
// every request, scripts that still parse after "</" was escaped in them,
// no style that loads anything, and the libraries' versions and licences.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..', '..');
const PAGE = process.env.CONV_REPORT_TEMPLATE || path.join(ROOT, 'build', 'report_page.html');
const page = fs.readFileSync(PAGE, 'utf8');

function elements(name) {
  const out = [];
  const re = new RegExp(`<${name}([^>]*)>([\\s\\S]*?)</${name}>`, 'g');
  for (let m; (m = re.exec(page));) out.push({ attrs: m[1], text: m[2] });
  return out;
}

test('one data placeholder and a policy that refuses every request', () => {
  assert.equal(page.split('@REPORT_DATA@').length, 2);
  assert.doesNotMatch(page.replace('@REPORT_DATA@', ''), /@REPORT_\w+@/);
  const csp = page.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
  assert.ok(csp);
  assert.match(csp[1], /default-src 'none'/);
  assert.doesNotMatch(csp[1], /(connect|img|font|media)-src [^;]*(http|\*)/);
});

test('the scripts parse and the styles load nothing', () => {
  const scripts = elements('script');
  assert.equal(scripts.length, 3);  // the data, the libraries, the page's own
  assert.match(scripts[0].attrs, /id="report-data"/);
  for (const s of scripts.slice(1)) {
    assert.doesNotThrow(() => new vm.Script(s.text), 'a script of the page does not parse');
  }
  assert.match(scripts[2].text, /var reportFormat =[\s\S]*var reportMap =[\s\S]*reportSummary\)/);
  const styles = elements('style');
  assert.equal(styles.length, 1);
  for (const url of styles[0].text.match(/url\([^)]*\)/g) || []) {
    assert.match(url, /^url\(["']?(data:|#)/, url);
  }
});

test('the libraries are the pinned versions, with their licences', () => {
  const pins = require(path.join(ROOT, 'report/package.json')).dependencies;
  assert.deepEqual(Object.keys(pins).sort(), ['leaflet', 'uplot']);
  const libraries = elements('script')[1].text;
  for (const [name, version] of Object.entries(pins)) {
    assert.ok(libraries.includes(`/* ${name} ${version}, inlined from npm. Its licence:`), name);
  }
  assert.match(libraries, /Copyright \(c\) 2010-2023, Volodymyr Agafonkin/);
  assert.match(libraries, /Copyright \(c\) 2022 Leon Sorokin/);
  assert.match(page, new RegExp(`Leaflet ${pins.leaflet} \\(BSD 2-Clause`));
  assert.match(page, new RegExp(`uPlot ${pins.uplot} \\(MIT`));
});
