import type { KnipConfig } from "knip";

// The page's unused-code check (`npm run lint:unused`). `knip --production` follows the imports
// from the page a person runs (index.html → src/main.tsx) and reports every module, export and
// exported type it never reaches; a second run in the default mode, with the tests and the test
// pages as entries too, checks the dependencies in package.json.
//
// Test doubles and fixtures live in a `testing/` folder beside the area they stand in for
// (src/store/testing/testHost.ts …): the tests and test pages import them, the product never does.
// An export a product module keeps only so that its tests can reset or replace a part is tagged
// `@internal` in its doc comment, which the production run passes over.

// Product code that is built and tested but not yet called by the running page. Each entry says
// what will call it; take the entry out when that caller lands. Nothing else is ignored.
const waitingFiles = [
  // The editor's activity field for the people in a note, once the live session shows it.
  "src/editor/activityListener.ts",
  // The account settings page and its workspace rows, once settings opens an account's page.
  "src/shell/start/AccountsSettings.tsx",
  "src/shell/start/accountWorkspaces.ts",
  // The status bar's sync pill, once the bar shows the sync state.
  "src/shell/syncPillLabel.ts",
  // The editor column's line length, once the appearance settings set it.
  "src/styles/editorMeasure.ts",
  // The picture sync of a synced channel, once the channel's sync session runs it.
  "src/sync/pictureSync.ts",
  "src/sync/pictureSyncHost.ts",
  "src/sync/pictureDecision.ts",
  "src/sync/pictureSyncRefused.ts",
  // The upload run's view of the channel registry, once the registry hands it to the run.
  "src/sync/runRegistry.ts",
  // The sweep of stored documents of removed notes, once the channel's maintenance runs it.
  "src/sync/sweepDeadDocs.ts",
  // The retried step of the sync calls, once the upload and picture runs retry through it.
  "src/sync/withRetry.ts",
];

// Exports of reached modules that only tests call yet. knip ignores no single export from its
// configuration; the narrowest it offers is the file and the kind of issue.
const waitingExports: Record<string, ["exports"] | ["types"] | ["exports", "types"]> = {
  // The wrappers of host commands and server endpoints that features still to come call: the
  // command names test calls every wrapper of commands.ts.
  "src/native/commands.ts": ["exports"],
  "src/server/endpoints.ts": ["exports"],
  // The readers of server records the access, sharing and activity panels read.
  "src/server/records.ts": ["exports"],
  // The wake from sleep, once the sync fleet checks its sessions after it.
  "src/native/events.ts": ["exports"],
  // The executable-note flag and the channel's file types, once the file-types settings set them.
  "src/native/fileTypes.ts": ["exports"],
  // The listings of a removed account and of a dropped channel, once removing them drops them.
  "src/native/listingQueue.ts": ["exports"],
  // The confirmation with labels and the open-with-system call, once the dialogs that ask use them.
  "src/native/shellHelpers.ts": ["exports"],
  // The first-sync decision of a note's document, once the bridge's first sync asks it.
  "src/bridge/firstSync.ts": ["exports"],
  // The inserts applied by the keep-all merge, once the conflict copy view shows them.
  "src/bridge/keepAllMerge.ts": ["exports"],
  // The count of notes that keep failing to save, once the status bar shows it.
  "src/bridge/saveNotices.ts": ["exports"],
  // The busy phases of a channel's sync, once the status pill reads them.
  "src/bridge/vaultScopes.ts": ["exports"],
  // The picture reader of a note's embeds, once the editor's embeds read through it.
  "src/editor/clipboard/pictureReader.ts": ["exports"],
  // A link's shown text, once the link preview shows it.
  "src/editor/links/wikiLinkSyntax.ts": ["exports"],
  // The invitation link and the sign-in dialog's server step, once the invite and sign-in flows use them.
  "src/rules/appLinks.ts": ["exports"],
  // The merge of this computer's item colours with the shared ones, once a synced channel opens.
  "src/rules/itemColours.ts": ["exports"],
  // The card's people and sync lines, once the channel cards show them.
  "src/rules/looks.ts": ["exports"],
  // The editor mode of a note type, once the note view picks its editor by type.
  "src/rules/noteTypes.ts": ["exports"],
  // A channel's icon from the server, once the channel tiles draw it.
  "src/rules/tileFaces.ts": ["exports"],
  // The tree's partial re-listing after changes, once the file tree re-lists by folder.
  "src/rules/treeOrder.ts": ["exports"],
  // The AI connector prompt, once a first channel made or joined offers it.
  "src/server/connectAi.ts": ["exports"],
  // Leaving a workspace and its consequence words, once the workspace menu offers it.
  "src/shell/ConsequenceConfirm.tsx": ["exports"],
  "src/shell/consequenceWords.ts": ["exports"],
  // The editor's registration as the target of attached files, once the editor mounts it.
  "src/shell/attachTarget.ts": ["exports"],
  // The login offer of the close notice, once the notice offers opening at login.
  "src/shell/closeNotice.ts": ["exports"],
  // The open note's insertion hook, once the pane's drop and paste insert through it.
  "src/shell/pane/insertionHook.ts": ["exports"],
  // The pane sync of a channel kept on this computer, once the pane opens local notes through it.
  "src/shell/pane/paneSync.ts": ["exports", "types"],
  // The settings' menu select, once the settings pages choose with it.
  "src/shell/settings/widgets.tsx": ["exports"],
  // Setting the theme, once the appearance settings set it.
  "src/shell/theme.ts": ["exports"],
  // The bring-in plan as the bring-in dialog is handed it.
  "src/store/bringIn.ts": ["types"],
  // The workspace-folder prompt's line about file-sync services, once the prompt shows it.
  "src/store/folderPrompts.ts": ["exports"],
  // The change signal of the channel folders, once the shell re-reads them on it.
  "src/store/folderRecords.ts": ["exports"],
  // The guest invitation's check and refusal, once the members panel invites guests.
  "src/store/members.ts": ["exports"],
  // The boot marks' sink, once the log takes the boot timings.
  "src/sync/bootMarks.ts": ["exports"],
  // The bridge double's IO through the host, once the closed-note sync writes through it.
  "src/sync/bridgeDouble.ts": ["exports"],
  // The channel places of the picker, the workspace rows and the rejoin census, once the channel
  // picker, the workspace rail and the rejoin review use them.
  "src/sync/channelPlaces.ts": ["exports"],
  // The refused moves notice, once the registry's moves tell the person.
  "src/sync/channelRegistry.ts": ["exports"],
  // The start record and its banner, once a new channel's first note shows the banner.
  "src/sync/channelSeed.ts": ["exports"],
  // The channel list's rows and the pill's summary, once the sync panel shows them.
  "src/sync/channelSyncState.ts": ["exports"],
  // The conflict copy's name test, once the tree marks conflict copies.
  "src/sync/conflictCopyName.ts": ["exports"],
  // The workspace's file type lists, once the synced channel applies them.
  "src/sync/orgFileTypes.ts": ["exports"],
  // Who can be reached, once the people list offers talking to them.
  "src/sync/presence.ts": ["exports"],
  // A state's text and hash, once the sync panel's details show them.
  "src/sync/serverState.ts": ["exports"],
  // The server map writes and the last synced time, once the channel cards read them.
  "src/sync/storageKeys.ts": ["exports"],
  // The storage usage line and its dismissal, once the storage notice shows them.
  "src/sync/storageNotice.ts": ["exports"],
  // The samples of one voice batch, once the voice capture batches by it.
  "src/sync/voicePcm.ts": ["exports"],
};

const config: KnipConfig = {
  entry: ["src/main.tsx!", "testpages/*.{ts,tsx}"],
  project: [
    "src/**/*.{ts,tsx,css}!",
    "testpages/**/*.{ts,tsx}",
    "*.config.ts",
    "!src/**/testing/**!",
    "!src/**/*.test.{ts,tsx}!",
  ],
  ignore: waitingFiles,
  ignoreIssues: waitingExports,
  // An export its own module uses is alive code; the tests may reach it directly.
  ignoreExportsUsedInFile: true,
  // The declarations of the sync stand-in (tests/standin) name its modules by a wildcard path.
  ignoreUnresolved: ["\\*/tests/standin/.*"],
  // The suites outside this folder (tests/e2e, tests/standin) import these from its node_modules
  // by path, where knip does not look.
  ignoreDependencies: ["lib0", "@axe-core/playwright", "@hocuspocus/server", "@playwright/test", "playwright-core"],
  // Reads the stylesheets' @import lines, so that the fonts they pull in count as used.
  compilers: {
    css: (text: string) => [...text.matchAll(/(?<=@)import[^;]+/g)].join("\n"),
  },
};

export default config;
