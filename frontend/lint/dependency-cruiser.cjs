// The page's import graph may hold no circle of runtime imports: a module in a circle can be read
// before the module it needs has finished running, and sees its exports as not yet set.
//
// The graph is cruised from the compiled JavaScript (tsPreCompilationDeps: false), so it holds only
// the imports that survive compilation, as the page's build keeps them: `import type`, `export type`,
// type-only specifiers and imports used only as types drop out and may circle. (Filtering a circle
// by its edges' types after the fact does not work: the cruiser reports one circle per import, and a
// runtime circle is missed when the one it picked goes through a type import.)
//
// Runs from the page's folder (`npm run lint:cycles`), so its paths are that folder's.
/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "no-runtime-circle",
      severity: "error",
      comment:
        "This import closes a circle of runtime imports: move what both sides need down to a module both may import, make the import type-only, or pass a function in.",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: false,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
