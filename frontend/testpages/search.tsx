// The search dialog on its own over the channel the host has open, searching at each keystroke
// (no pause after typing), for the search benchmark.
import { createRoot } from "react-dom/client";
import { SearchDialog } from "../src/shell/search/SearchDialog";
import { StoreContext } from "../src/shell/storeContext";
import { createAppStore } from "../src/store/appStore";
import "../src/styles/index.css";

const store = createAppStore();
createRoot(document.getElementById("root")!).render(
  <StoreContext.Provider value={store}>
    <SearchDialog onClose={() => {}} delayMs={0} />
  </StoreContext.Provider>,
);
