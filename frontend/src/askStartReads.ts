// Imported first by the entry module, so that the start's host reads leave before the page's
// other modules are evaluated.
import { askStartReads } from "./shell/boot/startReads";

askStartReads();
