// What the bridge benchmark needs from the page, bundled for plain Node by bench/bridge_bench.mjs.
export { NoteBridge } from "../frontend/src/bridge/noteBridge";
export { memoryIo } from "../frontend/src/bridge/testing/memoryIo";
export { bridgeIo } from "../frontend/src/bridge/standardIo";
export { useServedHost } from "../frontend/src/bridge/testing/servedTransport";
export { openVault } from "../frontend/src/native/commands";
export * as Y from "yjs";
