// The page's import graph may hold no circle, type imports included: a module in a circle of
// runtime imports can be read before the module it needs has finished running, and sees its
// exports as not yet set; a circle of type imports ties modules together all the same, so neither
// can be read, moved or tested without the other. What two modules both need goes down to a module
// both may import.
//
// The graph is cruised from the TypeScript sources (tsPreCompilationDeps: true), so `import type`,
// `export type` and imports used only as types count as edges like any other.
//
// The store's slices call one another through the store's `get()`: they name the store's whole type
// from store/appStoreType.ts, below them, which the assembly (store/appStore.ts) completes with each
// slice's actions by interface merging, so no slice imports the assembly.
//
// Runs from the page's folder (`npm run lint:cycles`), so its paths are that folder's.

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "no-circle",
      severity: "error",
      comment:
        "This import closes a circle: move what both sides need down to a module both may import, or pass a function in.",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
