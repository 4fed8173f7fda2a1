// The product page's CPU profiles read back to its sources: the page of REPO built once more with
// source maps (into MAPS, REPO/build/page-maps unless told), so that a profile's frames of the
// minified page name the module and the function they came from.
//   const where = pageSources(repo);  where.frame(callFrame) → {module, fn} | null
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { SourceMapConsumer } from "../../frontend/node_modules/source-map-js/source-map.js";

/** The page's sources as a profile's frames name them (see the file's head). */
export function pageSources(repo) {
  const maps = process.env.MAPS ?? join(repo, "build", "page-maps");
  if (!existsSync(maps))
    execFileSync(
      join(repo, "frontend/node_modules/.bin/vite"),
      [
        "build",
        "--sourcemap",
        "--outDir",
        maps,
        "--emptyOutDir",
        "--logLevel",
        "error",
      ],
      { cwd: join(repo, "frontend"), stdio: "inherit" },
    );
  const consumers = new Map();
  function consumerFor(url) {
    const name = url.slice(url.lastIndexOf("/") + 1);
    if (!consumers.has(name)) {
      // The same module again, its imports' hashes apart (of the same length: its columns hold);
      // a hash is 8 characters, "-" among them, and of the chunks of one name the one as long as the
      // page's own (REPO/frontend/dist, which the host serves) but for its map's line.
      const stem = name.slice(0, -".js".length - 8);
      const served = join(repo, "frontend/dist/assets", name);
      const length = existsSync(served) ? statSync(served).size : -1;
      const file = readdirSync(join(maps, "assets")).find(
        (f) =>
          f.startsWith(stem) &&
          f.length === name.length + ".map".length &&
          f.endsWith(".js.map") &&
          statSync(join(maps, "assets", f.slice(0, -".map".length))).size ===
            length + `\n//# sourceMappingURL=${f}`.length,
      );
      consumers.set(
        name,
        file === undefined
          ? null
          : new SourceMapConsumer(
              JSON.parse(readFileSync(join(maps, "assets", file), "utf8")),
            ),
      );
    }
    return consumers.get(name);
  }
  // Each module's function starts, to name the function a mapped line lies in.
  const functionStarts = new Map();
  function functionAt(consumer, source, line) {
    if (!functionStarts.has(source)) {
      const text = consumer.sourceContentFor(source, true) ?? "";
      const starts = [];
      text.split("\n").forEach((l, i) => {
        const m =
          /^(?:export )?(?:function (\w+)|const (\w+) =|class (\w+))|^ {2,4}(?:private |async )?(\w+)\(.*\{$/.exec(
            l,
          );
        if (m) starts.push([i + 1, m[1] ?? m[2] ?? m[3] ?? m[4]]);
      });
      functionStarts.set(source, starts);
    }
    let name = "(module)";
    for (const [at, fn] of functionStarts.get(source))
      if (at <= line) name = fn;
    return name;
  }
  const frames = new Map();
  return {
    /** The page source of a profile's call frame: its module (src/… or node_modules/…) and function. */
    frame(f) {
      const key = `${f.url}:${f.lineNumber}:${f.columnNumber}`;
      if (frames.has(key)) return frames.get(key);
      let found = null;
      const consumer = f.url.includes("/assets/") ? consumerFor(f.url) : null;
      if (consumer !== null && f.lineNumber >= 0) {
        const pos = consumer.originalPositionFor({
          line: f.lineNumber + 1,
          column: f.columnNumber,
        });
        if (pos.source !== null) {
          const module = pos.source.replace(
            /^.*?\/(src|node_modules)\//,
            "$1/",
          );
          found = {
            module,
            fn: module.startsWith("src/")
              ? functionAt(consumer, pos.source, pos.line)
              : f.functionName || "(anonymous)",
          };
        }
      }
      frames.set(key, found);
      return found;
    },
  };
}

const IDLE = new Set(["(idle)", "(program)", "(garbage collector)"]);

/**
 * The samples of a CPU profile in time order: each with its length (ms), its time from the start
 * (ms), whether the page was busy, and its stack from the leaf out (profile nodes).
 */
export function samplesOf(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes)
    for (const c of n.children ?? []) parent.set(c, n.id);
  const stacks = new Map();
  const stackOf = (leaf) => {
    if (!stacks.has(leaf)) {
      const stack = [];
      for (let id = leaf; id !== undefined; id = parent.get(id))
        stack.push(byId.get(id));
      stacks.set(leaf, stack);
    }
    return stacks.get(leaf);
  };
  const samples = [];
  let t = 0;
  for (let i = 0; i < profile.samples.length; i++) {
    const dt = profile.timeDeltas[i] / 1000;
    t += dt;
    const stack = stackOf(profile.samples[i]);
    samples.push({
      at: t,
      ms: dt,
      busy: !IDLE.has(stack[0].callFrame.functionName),
      stack,
    });
  }
  return samples;
}

/**
 * The page's tasks of a profile that ran over `overMs`: busy samples run together (an idle gap
 * under 1 ms joins them), each with its length and the page functions it spent most in, outer
 * calls (src/ modules, counted once per sample, the event loop's entries left out) first.
 */
export function longTasksOf(profile, where, overMs = 50) {
  const samples = samplesOf(profile);
  const tasks = [];
  let current = null;
  for (const s of samples) {
    if (!s.busy) {
      if (current !== null && s.at - current.end > 1) current = null;
      continue;
    }
    if (current === null)
      tasks.push((current = { from: s.at, end: s.at, samples: [] }));
    current.end = s.at;
    current.samples.push(s);
  }
  return tasks
    .map((task) => ({
      ms: task.end - task.from + task.samples[0].ms,
      samples: task.samples,
    }))
    .filter((task) => task.ms > overMs)
    .map((task) => ({ ms: task.ms, causes: causesOf(task.samples, where) }));
}

/** The page functions `samples` spent most time inside, heaviest first: "module fn ms". */
export function causesOf(samples, where, count = 4) {
  const inside = new Map();
  const own = new Map();
  for (const s of samples) {
    const names = new Set();
    for (const node of s.stack) {
      const f = where.frame(node.callFrame);
      if (f !== null && f.module.startsWith("src/"))
        names.add(`${f.module} ${f.fn}`);
    }
    for (const name of names) inside.set(name, (inside.get(name) ?? 0) + s.ms);
    const leaf = where.frame(s.stack[0].callFrame);
    const ownName =
      leaf === null
        ? s.stack[0].callFrame.functionName || "(anonymous)"
        : `${leaf.module} ${leaf.fn}`;
    own.set(ownName, (own.get(ownName) ?? 0) + s.ms);
  }
  const top = (m) =>
    [...m]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([name, spent]) => `${name} ${spent.toFixed(1)} ms`);
  return { inside: top(inside), own: top(own) };
}

/** The time `samples` spent inside each of the page functions `names` ("module fn", src/ modules). */
export function timeInside(samples, where, names) {
  const spent = new Map(names.map((n) => [n, 0]));
  for (const s of samples) {
    const seen = new Set();
    for (const node of s.stack) {
      const f = where.frame(node.callFrame);
      if (f === null) continue;
      const name = `${f.module} ${f.fn}`;
      if (spent.has(name) && !seen.has(name)) {
        seen.add(name);
        spent.set(name, spent.get(name) + s.ms);
      }
    }
  }
  return spent;
}
