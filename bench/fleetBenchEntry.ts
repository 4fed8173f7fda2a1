// What the fleet benchmark needs from the page, bundled for plain Node by bench/fleet_bench.mjs.
export { liveSyncParts } from "../frontend/src/store/liveSync";
export { accountsOf, heldAccount } from "../frontend/src/store/testing/storeOnStandin";
export {
  reportSession,
  sessionNoteOf,
} from "../frontend/src/store/sessionNotes";
export { folderOwners } from "../frontend/src/store/boundFolders";
export { memoryStorage } from "../frontend/src/server/testing/memoryStorage";
export {
  stampServerMaps,
  writeServerMap,
} from "../frontend/src/sync/storageKeys";
export { onAnyFilesChanged } from "../frontend/src/native/events";
export { useTransport } from "../frontend/src/native/transport";
export { hostTransport } from "../frontend/src/native/testing/hostForTests";
export { FetchEventSource } from "../frontend/src/bridge/testing/fetchEventSource";
