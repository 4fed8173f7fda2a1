// The libraries the stand-in borrows from the front-end's installed packages. Yjs is imported by
// the same file the live-session server imports, so both share one Yjs instance.
export * as Y from "../../frontend/node_modules/yjs/dist/yjs.mjs";
export { WebSocketServer, WebSocket } from "../../frontend/node_modules/ws/wrapper.mjs";
export { Hocuspocus } from "../../frontend/node_modules/@hocuspocus/server/dist/hocuspocus-server.esm.js";
