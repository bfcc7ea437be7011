// Checks the settings page's ES modules: every module is in one of the page's layers and imports
// only from its own layer and those below (a view from no other view), no module imports itself
// around a circle, every name a module uses is defined in it, imported, or one the browser gives,
// and every import names a module that exists and a name it exports. Prints one line per finding;
// exits 1 when there is any.
//
// Usage: node check_page_modules.cjs <folder of modules>
// The parser and the scope analysis are Debian's node-acorn, node-eslint-scope and node-globals
// (scripts/setup.sh); a node not from Debian finds them with NODE_PATH=/usr/share/nodejs.
"use strict";

const fs = require("fs");
const path = require("path");

function load(name) {
  try {
    return require(name);
  } catch (error) {
    console.error(`The module check needs ${name} (Debian's node-${name}, installed by scripts/setup.sh): ${error.message}`);
    process.exit(2);
  }
}

const acorn = load("acorn");
const eslintScope = load("eslint-scope");
const globals = load("globals");

// The page's layers, lowest first, each module by its path in the folder. A module imports from
// its own layer and those before it; a layer that is `apart` holds modules that import none of
// each other: one view hears of another only through the model's `onChange`. A new module is
// added to its layer here.
const LAYERS = [
  { name: "low-level", modules: ["bridge.js", "changes.js", "dom.js"] },
  { name: "model", modules: ["blocktext.js", "model.js"] },
  {
    name: "helpers",
    modules: ["days.js", "dialogs.js", "operations.js", "refresh.js", "rules.js", "runs.js", "saving.js", "search.js", "texts.js", "times.js"],
  },
  {
    name: "views",
    apart: true,
    modules: [
      "accounts.js", "autostart.js", "blocks.js", "breaknow.js", "breaks.js", "browsers.js", "connection.js", "devices.js",
      "hints.js", "lists.js", "lock.js", "pause.js", "preferences.js", "schedule.js", "statistics.js", "tray.js",
    ],
  },
  { name: "editor", modules: ["editor.js"] },
  { name: "main", modules: ["main.js"] },
];

const LAYER_OF = new Map(LAYERS.flatMap((layer, rank) => layer.modules.map((file) => [file, { ...layer, rank }])));

// Why the import of `imported` by `module` breaks the layers, or "".
function layerProblem(module, imported) {
  const own = LAYER_OF.get(module.file);
  const theirs = LAYER_OF.get(imported.file);
  if (!own || !theirs) return "";
  if (theirs.rank > own.rank) return `the ${own.name} layer may not import the ${theirs.name} layer`;
  if (own.apart && imported !== module && theirs.rank === own.rank) return `modules of the ${own.name} layer may not import each other`;
  return "";
}

const BROWSER_NAMES = new Set([...Object.keys(globals.builtin), ...Object.keys(globals.browser)]);

function modulesUnder(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...modulesUnder(full));
    else if (entry.name.endsWith(".js")) found.push(full);
  }
  return found.sort();
}

function at(file, node) {
  return `${file}:${node.loc.start.line}:${node.loc.start.column + 1}`;
}

// What one module imports (by resolved path), exports and leaves undefined.
function readModule(root, full, findings) {
  const file = path.relative(root, full);
  let ast;
  try {
    ast = acorn.parse(fs.readFileSync(full, "utf8"), { ecmaVersion: "latest", sourceType: "module", locations: true, ranges: true });
  } catch (error) {
    findings.push(`${file}:${error.loc ? error.loc.line + ":" + (error.loc.column + 1) : "1:1"}: ${error.message}`);
    return null;
  }
  const imports = [];
  const exported = new Set();
  let exportsAll = false;
  for (const statement of ast.body) {
    if (statement.source && statement.source.value.startsWith(".")) {
      const names = (statement.specifiers || [])
        .filter((specifier) => specifier.type === "ImportSpecifier" || specifier.type === "ExportSpecifier")
        .map((specifier) => (specifier.type === "ImportSpecifier" ? specifier.imported : specifier.local));
      imports.push({ target: path.resolve(path.dirname(full), statement.source.value), node: statement.source, names });
    }
    if (statement.type === "ExportAllDeclaration") exportsAll = true;
    if (statement.type === "ExportDefaultDeclaration") exported.add("default");
    if (statement.type === "ExportNamedDeclaration") {
      for (const specifier of statement.specifiers) exported.add(specifier.exported.name);
      const declaration = statement.declaration;
      if (declaration && declaration.id) exported.add(declaration.id.name);
      if (declaration && declaration.declarations) {
        for (const declarator of declaration.declarations) {
          if (declarator.id.type === "Identifier") exported.add(declarator.id.name);
        }
      }
    }
  }
  const scopes = eslintScope.analyze(ast, { ecmaVersion: 2022, sourceType: "module" });
  for (const reference of scopes.globalScope.through) {
    const name = reference.identifier.name;
    if (!BROWSER_NAMES.has(name)) findings.push(`${at(file, reference.identifier)}: "${name}" is not defined`);
  }
  return { file, imports, exported, exportsAll };
}

// The import circles a walk of the graph meets (at least one while there is any), each once, as
// the path from its first module by name back to it.
function cycles(modules) {
  const found = new Map();
  const state = new Map();
  const stack = [];
  function visit(full) {
    state.set(full, "open");
    stack.push(full);
    for (const target of [...new Set(modules.get(full).imports.map((i) => i.target))].sort()) {
      if (!modules.has(target)) continue;
      if (state.get(target) === "open") {
        const circle = stack.slice(stack.indexOf(target)).map((m) => modules.get(m).file);
        const first = circle.indexOf([...circle].sort()[0]);
        const turned = circle.slice(first).concat(circle.slice(0, first));
        const line = turned.concat(turned[0]).join(" -> ");
        found.set(line, line);
      } else if (!state.has(target)) {
        visit(target);
      }
    }
    stack.pop();
    state.set(full, "done");
  }
  for (const full of [...modules.keys()].sort()) if (!state.has(full)) visit(full);
  return [...found.keys()].sort();
}

function main() {
  if (process.argv.length !== 3) {
    console.error("Usage: node check_page_modules.cjs <folder of modules>");
    return 2;
  }
  const root = path.resolve(process.argv[2]);
  const findings = [];
  const modules = new Map();
  for (const full of modulesUnder(root)) {
    const module = readModule(root, full, findings);
    if (module) modules.set(full, module);
  }
  if (modules.size === 0 && findings.length === 0) {
    console.error(`No modules under ${root}`);
    return 2;
  }
  for (const module of modules.values()) {
    if (!LAYER_OF.has(module.file)) findings.push(`${module.file}: is in no layer of the page (check_page_modules.cjs lists them)`);
    for (const { target, node, names } of module.imports) {
      const imported = modules.get(target);
      if (!imported) {
        if (!fs.existsSync(target)) findings.push(`${at(module.file, node)}: imports "${node.value}", which does not exist`);
        continue;
      }
      const problem = layerProblem(module, imported);
      if (problem) findings.push(`${at(module.file, node)}: imports "${node.value}": ${problem}`);
      if (imported.exportsAll) continue;
      for (const name of names) {
        if (!imported.exported.has(name.name)) findings.push(`${at(module.file, name)}: imports "${name.name}", which ${imported.file} does not export`);
      }
    }
  }
  for (const circle of cycles(modules)) findings.push(`import cycle: ${circle}`);
  for (const finding of findings) console.log(finding);
  return findings.length === 0 ? 0 : 1;
}

process.exitCode = main();
