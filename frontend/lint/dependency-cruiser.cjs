// The page's import graph may hold no circle, type imports included: a module in a circle of
// runtime imports can be read before the module it needs has finished running, and sees its
// exports as not yet set; a circle of type imports ties modules together all the same, so neither
// can be read, moved or tested without the other. What two modules both need goes down to a module
// both may import.
//
// The graph is cruised from the TypeScript sources (tsPreCompilationDeps: true), so `import type`,
// `export type` and imports used only as types count as edges like any other.
//
// One known exception, to be removed: the store's modules below form one circle through
// store/appState.ts (the state's type, which imports the slices' types, while the slices import
// it back). It goes once the state's types sit in their own module at the bottom of the store, with
// the slices above them and the assembly on top; then this list goes with it. A circle with any
// module outside the list, a new store module included, still fails.
//
// Runs from the page's folder (`npm run lint:cycles`), so its paths are that folder's.
const knownStoreCircle = [
  "accountLinks",
  "accountOpening",
  "appState",
  "appStore",
  "boundFolders",
  "boundHere",
  "bringIn",
  "channelChoice",
  "channelFolderFinding",
  "channelFolderRename",
  "channelFolders",
  "channelOnScreen",
  "channelRemoval",
  "channelSetUp",
  "channelSettings",
  "cloudKept",
  "connectAiPrompt",
  "crossChannel",
  "folderDetach",
  "folderLookups",
  "folderOwner",
  "folderPrompts",
  "folderWork",
  "formerNames",
  "goneFolders",
  "invitations",
  "knownChannels",
  "listingFollow",
  "localWorkspaceSync",
  "locks",
  "making",
  "members",
  "movedFolders",
  "multiChannel",
  "noteLinks",
  "olderFolders",
  "openFolder",
  "openWorkspace",
  "placement",
  "preferences",
  "publicLinks",
  "railOrder",
  "recordSweeps",
  "rejoining",
  "screenClose",
  "serverScope",
  "sharedChannels",
  "startScreen",
  "startUp",
  "syncStart",
  "treeReload",
  "versions",
  "voice",
  "workspaceFolderRename",
  "workspaceLeaving",
  "workspaceListings",
  "workspaceSettings",
  "workspaceSwitch",
];

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "no-circle",
      severity: "error",
      comment:
        "This import closes a circle: move what both sides need down to a module both may import, or pass a function in.",
      from: {},
      to: { circular: true, via: { pathNot: `^src/store/(${knownStoreCircle.join("|")})\\.ts$` } },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
