// For the shell's component tests on the sync server stand-in: Ada, owner of "Team", signed in with
// its channel "Notes" on screen, and a component drawn under that store; all taken down after each test.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";
import { storeOnStandin, type StoreOnStandin } from "../../store/testing/storeOnStandin";
import { StoreContext } from "../common/storeContext";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Registers the per-test clean-up; `mount` starts the stand-in, runs `setUp` on it, then draws `node`. */
export function standinView(): {
  mount(node: ReactNode, setUp?: (run: StoreOnStandin) => void): Promise<StoreOnStandin>;
} {
  let run: StoreOnStandin | undefined;
  let root: Root | undefined;
  const takeDown = async () => {
    act(() => root?.unmount());
    root = undefined;
    document.body.replaceChildren();
    localStorage.clear();
    await run?.stop();
    run = undefined;
  };
  afterEach(takeDown);
  return {
    async mount(node, setUp = () => undefined) {
      run = await storeOnStandin();
      const { store, orgId, vaultId, held } = run;
      setUp(run);
      store.setState({
        authStatus: "signed-in",
        activeAccountKey: held[0].key,
        session: held[0].session,
        organizations: [{ id: orgId, name: "Team", role: "owner" }],
        vaults: [{ id: vaultId, orgId, name: "Notes", orgName: "Team", access: "manage" }],
      });
      root = createRoot(document.body.appendChild(document.createElement("div")));
      act(() => root!.render(<StoreContext.Provider value={store}>{node}</StoreContext.Provider>));
      return run;
    },
  };
}
