// What the synced-files benchmark needs from the page, bundled for plain Node by bench/sync_files_bench.mjs.
export {
  accessOf,
  fileText,
  startComputer,
} from "../frontend/src/sync/testing/assembledHosts";
export { standinChannel } from "../frontend/src/sync/testing/channelSocketFixture";
