// The production half of the page's unused-code check. Runs `knip --production` with its JSON
// reporter and fails with one line a finding: an unused file, export or type, or any other kind of
// issue. It fails too when knip.config.ts parks code again (files to ignore, or a list of waiting
// exports): what the running page does not reach is given its caller or deleted.
//
// Runs from the page's folder (`npm run lint:unused`).
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import ts from "typescript";

// knip.config.ts is TypeScript and this Node reads JavaScript only: strip its types and load it as
// a module. It imports types alone, so the result stands on its own.
async function loadConfig(path) {
  const { outputText } = ts.transpileModule(readFileSync(path, "utf8"), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    fileName: path,
  });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString("base64")}`);
}

// knip's own suppressions file is turned off: the list in knip.config.ts is the one thing passed over.
function runKnip() {
  const run = spawnSync(
    "node_modules/.bin/knip",
    ["--production", "--reporter", "json", "--no-progress", "--no-suppressions"],
    {
      encoding: "utf8",
      maxBuffer: 64 * 1024 * 1024,
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  // knip exits 0 with no issues and 1 with some; anything else is knip itself failing.
  if (run.error || (run.status !== 0 && run.status !== 1)) {
    console.error(`knip did not run: ${run.error?.message ?? `exit code ${run.status}`}`);
    process.exit(2);
  }
  return JSON.parse(run.stdout);
}

// Each finding of the report as { file, type, name }. A row holds, per issue type, either a list
// of items or an object of lists keyed by the enclosing symbol (members of an enum or namespace).
function findings(report) {
  const out = [];
  for (const row of report.issues) {
    for (const [type, value] of Object.entries(row)) {
      if (type === "file" || type === "owners") continue;
      const items = Array.isArray(value)
        ? value.map((item) => [item, item.name])
        : Object.entries(value ?? {}).flatMap(([parent, list]) => list.map((item) => [item, `${parent}.${item.name}`]));
      for (const [item, name] of items) out.push({ file: row.file, type, name, line: item.line });
    }
  }
  return out;
}

const problems = [];

// Nothing is parked: code the page does not reach gets its caller or goes, so the configuration
// passes over no file and keeps no list of waiting exports.
const loaded = await loadConfig("knip.config.ts");
const parked = [
  ...Object.entries(loaded.waitingExports ?? {}).flatMap(([file, names]) =>
    Object.keys(names).map((n) => `${n} in ${file}`),
  ),
  ...["ignore", "ignoreFiles", "ignoreIssues"].flatMap((key) => {
    const value = loaded.default?.[key] ?? [];
    return typeof value === "string" ? [value] : Array.isArray(value) ? value : Object.keys(value);
  }),
];
for (const what of parked) {
  problems.push(`parked in knip.config.ts: ${what}; give it the caller the running page needs, or delete it`);
}

for (const f of findings(runKnip())) {
  const where = f.line ? `${f.file}:${f.line}` : f.file;
  const what = { files: "unused file", exports: "unused export", types: "unused exported type" }[f.type];
  problems.push(f.type === "files" ? `${what}: ${f.file}` : `${what ?? `knip ${f.type}`}: ${f.name} in ${where}`);
}

if (problems.length) {
  for (const p of problems) console.error(p);
  process.exit(1);
}
