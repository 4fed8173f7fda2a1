// What the fleet benchmark needs from the page, bundled for plain Node by bench/fleet_bench.mjs.
export { liveSyncParts } from "../frontend/src/store/liveSync";
export { noAccounts } from "../frontend/src/store/syncParts";
export {
  reportSession,
  sessionNoteOf,
} from "../frontend/src/store/sessionNotes";
export { folderOwners } from "../frontend/src/store/boundFolders";
export { ServerClient } from "../frontend/src/server/serverClient";
export { getSession } from "../frontend/src/server/endpoints";
export { memoryStorage } from "../frontend/src/server/memoryStorage";
export {
  stampServerMaps,
  writeServerMap,
} from "../frontend/src/sync/storageKeys";
export { onAnyFilesChanged } from "../frontend/src/native/events";
export {
  createTransport,
  useTransport,
} from "../frontend/src/native/transport";
export { FetchEventSource } from "../frontend/src/bridge/fetchEventSource";
