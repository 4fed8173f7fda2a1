// What the inbound benchmark needs from the page, bundled for plain Node by bench/inbound_bench.mjs.
export { ChannelRegistry } from "../frontend/src/sync/channelRegistry";
export { applyInboundChanges } from "../frontend/src/sync/inboundApply";
export { ServerClient } from "../frontend/src/server/serverClient";
export {
  listFolderRegistry,
  listNoteRegistry,
} from "../frontend/src/server/endpoints";
