// The production half of the page's unused-code check. Runs `knip --production` with its JSON
// reporter, drops the (file, export) pairs that knip.config.ts lists in `waitingExports`, and fails
// with one line a finding on everything else: an unused file, export or type not listed, any other
// kind of issue, and a listed pair knip no longer reports (its caller landed, so the entry goes).
//
// Runs from the page's folder (`npm run lint:unused`).
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import ts from "typescript";

// knip.config.ts is TypeScript and this Node reads JavaScript only: strip its types and load it as
// a module. It imports types alone, so the result stands on its own.
async function loadWaiting(path) {
  const { outputText } = ts.transpileModule(readFileSync(path, "utf8"), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    fileName: path,
  });
  const module = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString("base64")}`);
  return module.waitingExports;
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

const waiting = await loadWaiting("knip.config.ts");
const unseen = new Set(
  Object.entries(waiting).flatMap(([file, names]) => Object.keys(names).map((n) => `${file}:${n}`)),
);
const problems = [];

for (const f of findings(runKnip())) {
  const key = `${f.file}:${f.name}`;
  if ((f.type === "exports" || f.type === "types") && waiting[f.file]?.[f.name] !== undefined) {
    unseen.delete(key);
    continue;
  }
  const where = f.line ? `${f.file}:${f.line}` : f.file;
  const what = { files: "unused file", exports: "unused export", types: "unused exported type" }[f.type];
  problems.push(f.type === "files" ? `${what}: ${f.file}` : `${what ?? `knip ${f.type}`}: ${f.name} in ${where}`);
}
for (const key of unseen) {
  const [file, name] = key.split(":");
  problems.push(`stale waiting entry: ${name} in ${file} is used now; take it out of waitingExports`);
}
for (const [file, names] of Object.entries(waiting)) {
  for (const [name, why] of Object.entries(names)) {
    if (!why.trim()) problems.push(`waiting entry without its reason: ${name} in ${file}`);
  }
}

if (problems.length) {
  for (const p of problems) console.error(p);
  process.exit(1);
}
