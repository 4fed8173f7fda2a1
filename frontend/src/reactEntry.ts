// An entry of the build that only names React, so that React comes as a chunk of its own that the
// page's entry loads beside its own script (vite.config.ts); the page never loads this entry itself.
export { createRoot } from "react-dom/client";
export { StrictMode } from "react";
