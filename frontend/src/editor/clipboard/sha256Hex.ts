export { sha256Hex } from "../../native/sha256Hex";
