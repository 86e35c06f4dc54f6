// The order of a joined script's files (web/editor/): each file uses only the
// top-level names of the files before it and its own, except the entry points
// that the first file names on its line "// Entry points: a, b."; no file sets a
// function into another file's name (a hook bound late); and every file's name
// starts with a number of two digits that no other file has.
// Run as: node editor_order.mjs <folder>; it prints what breaks the order and fails.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { parse } from 'acorn';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node editor_order.mjs <folder of the joined files>');
  process.exit(2);
}
const files = readdirSync(dir).filter((n) => n.endsWith('.js')).sort();
const problems = [];

const numbers = new Map();
for (const f of files) {
  const m = /^(\d\d)-[a-z0-9-]+\.js$/.exec(f);
  if (!m) problems.push(`${f}: the name must be two digits, "-" and a lower-case name`);
  else if (numbers.has(m[1])) problems.push(`${f}: ${numbers.get(m[1])} has the same number`);
  else numbers.set(m[1], f);
}

const texts = files.map((f) => readFileSync(join(dir, f), 'utf8'));
const programs = files.map((f, i) => parse(texts[i], {ecmaVersion: 5, sourceType: 'script', locations: true}));

// Where each top-level name is declared: the index of its file.
const home = new Map();
programs.forEach((program, i) => {
  for (const s of program.body) {
    if (s.type === 'FunctionDeclaration') home.set(s.id.name, i);
    if (s.type === 'VariableDeclaration') for (const d of s.declarations) home.set(d.id.name, i);
  }
});

const line = /^\/\/ Entry points: ([\w$]+(?:, [\w$]+)*)\.$/m.exec(texts[0] || '');
const entries = new Set(line ? line[1].split(', ') : []);
if (!line) problems.push(`${files[0]}: no line "// Entry points: name, name." naming the entry points`);
for (const name of entries) {
  if (!home.has(name)) problems.push(`${files[0]}: the entry point ${name} is declared in no file`);
}

// The names a function declares for itself: its parameters, vars and inner functions.
function ownNames(fn) {
  const names = new Set(fn.params.map((p) => p.name));
  if (fn.type === 'FunctionExpression' && fn.id) names.add(fn.id.name);
  (function scan(node) {
    if (node.type === 'VariableDeclarator') names.add(node.id.name);
    if (node.type === 'FunctionDeclaration') names.add(node.id.name);
    if (node.type === 'FunctionDeclaration' || node.type === 'FunctionExpression') return;
    eachChild(node, scan);
  })(fn.body);
  return names;
}

function eachChild(node, fn) {
  for (const key of Object.keys(node)) {
    if (node.type === 'MemberExpression' && key === 'property' && !node.computed) continue;
    if (node.type === 'Property' && key === 'key' && !node.computed) continue;
    const v = node[key];
    if (Array.isArray(v)) v.forEach((c) => c && typeof c.type === 'string' && fn(c));
    else if (v && typeof v.type === 'string') fn(v);
  }
}

// Calls fn for every name in node that no enclosing function declares.
function freeNames(node, scopes, fn) {
  if (node.type === 'FunctionDeclaration' || node.type === 'FunctionExpression') {
    const inner = scopes.concat([ownNames(node)]);
    return freeNames(node.body, inner, fn);
  }
  if (node.type === 'CatchClause') {
    return freeNames(node.body, scopes.concat([new Set([node.param.name])]), fn);
  }
  if (node.type === 'Identifier') {
    if (!scopes.some((s) => s.has(node.name))) fn(node);
    return;
  }
  eachChild(node, (c) => freeNames(c, scopes, fn));
}

programs.forEach((program, i) => {
  for (const s of program.body) {
    const what = s.type === 'FunctionDeclaration' ? s.id.name
      : s.type === 'VariableDeclaration' ? s.declarations.map((d) => d.id.name).join(', ') : 'the statement';
    const told = new Set();
    freeNames(s, [], (id) => {
      const at = home.get(id.name);
      if (at === undefined || at <= i || entries.has(id.name) || told.has(id.name)) return;
      told.add(id.name);
      problems.push(`${files[i]}:${id.loc.start.line}: ${what} uses ${id.name} of the later ${files[at]}`);
    });
    (function hooks(node) {
      if (node.type === 'AssignmentExpression' && node.left.type === 'Identifier' &&
          node.right.type === 'FunctionExpression' && home.has(node.left.name) && home.get(node.left.name) !== i) {
        problems.push(`${files[i]}:${node.loc.start.line}: sets a function into ${node.left.name} of ` +
          `${files[home.get(node.left.name)]}; declare the function where it is made and call it from a later file`);
      }
      eachChild(node, hooks);
    })(s);
  }
});

if (problems.length) {
  console.error(problems.join('\n'));
  console.error(`\nA file may use only the files before it: move the name to an earlier file, ` +
    `or name it among the entry points at the top of ${files[0]}.`);
  process.exit(1);
}
console.log(`${files.length} files in order; entry points: ${[...entries].join(', ') || 'none'}`);
