// The file tree's manual order over a large channel: sortByManualOrder over 50,000 entries in
// 2,000 folders (a manual order for every folder, listed in reverse with a few unlisted), the
// page's module compiled as the page builds it.
//   node bench/tree_order_bench.mjs
// Prints the median and spread of RUNS sorts, after a few warm-up runs.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { transformWithOxc } from "../frontend/node_modules/vite/dist/node/index.js";

const top = resolve(import.meta.dirname, "..");
const RUNS = Number(process.env.RUNS ?? 30);
const TOP_FOLDERS = 80;
const SUBFOLDERS = 24;
const NOTES = 24;

const source = resolve(top, "frontend/src/rules/treeOrder.ts");
const { code } = await transformWithOxc(readFileSync(source, "utf8"), source, {
  lang: "ts",
});
const { sortByManualOrder } = await import(
  `data:text/javascript;base64,${Buffer.from(code).toString("base64")}`
);

// 80 top folders holding 24 folders each (2,000 folders), every folder holding 24 notes
// (48,000) beside its folders; an order for every folder lists its children backwards, skipping every
// fifth so that unlisted entries are placed too.
function channel() {
  const order = {};
  let entries = 0;
  const makeFolder = (path, depth) => {
    const children = [];
    if (depth === 0) {
      for (let i = 0; i < SUBFOLDERS; i += 1)
        children.push(makeFolder(`${path}/f${i}`, 1));
    }
    for (let i = 0; i < NOTES; i += 1) {
      const notePath = `${path}/n${i}.md`;
      children.push({
        id: notePath,
        name: `n${i}.md`,
        path: notePath,
        isDir: false,
      });
    }
    entries += children.length;
    order[path] = children
      .filter((_, i) => i % 5 !== 0)
      .map((c) => c.path)
      .reverse();
    return {
      id: path,
      name: path.split("/").pop(),
      path,
      isDir: true,
      children,
      childrenLoaded: true,
    };
  };
  const topLevel = Array.from({ length: TOP_FOLDERS }, (_, i) =>
    makeFolder(`t${i}`, 0),
  );
  entries += topLevel.length;
  order[""] = topLevel.map((n) => n.path).reverse();
  return { topLevel, order, entries, folders: Object.keys(order).length - 1 };
}

const { topLevel, order, entries, folders } = channel();
for (let i = 0; i < 3; i += 1) sortByManualOrder(topLevel, "", order);
const times = [];
for (let i = 0; i < RUNS; i += 1) {
  const start = process.hrtime.bigint();
  sortByManualOrder(topLevel, "", order);
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const at = (q) =>
  times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log(
  `sortByManualOrder: ${entries} entries in ${folders} folders and the top, ${RUNS} runs`,
);
console.log(
  `median ${at(0.5).toFixed(2)} ms   p10 ${at(0.1).toFixed(2)} ms   p90 ${at(0.9).toFixed(2)} ms`,
);
