// What the channel session benchmark needs from the page, bundled for plain Node by bench/session_bench.mjs.
export { fileText, twoComputers } from "../frontend/src/sync/testing/assembledHosts";
