// What the reconcile benchmark needs from the page, bundled for plain Node by bench/reconcile_bench.mjs.
export { ChannelReconcile } from "../frontend/src/sync/reconcile";
export { ChannelRegistry } from "../frontend/src/sync/channelRegistry";
export { ServerClient } from "../frontend/src/server/serverClient";
export { DEFAULT_FILE_TYPES } from "../frontend/src/native/fileTypes";
