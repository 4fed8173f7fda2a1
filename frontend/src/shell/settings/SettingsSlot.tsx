import { Suspense, useCallback, useMemo } from "react";
import { useApp, useAppStore } from "../storeContext";
import { SettingsWindow } from "../lazyViews";

/**
 * Where the shell shows the settings window, loaded on first use: while the store holds a settings request, the window
 * opens on the channel surface at the requested tab; a newer request moves it, closing clears it.
 */
export function SettingsSlot() {
  const store = useAppStore();
  const request = useApp((s) => s.settingsRequest);
  const initial = useMemo(
    () => (request === null ? null : { surface: "channel" as const, page: request.tab }),
    [request],
  );
  const close = useCallback(() => store.setState({ settingsRequest: null }), [store]);
  const signIn = useCallback(() => {
    store.setState({ settingsRequest: null });
    store.getState().setAuthPrompt("sign-in");
  }, [store]);
  if (initial === null) return null;
  return (
    <Suspense fallback={null}>
      <SettingsWindow initial={initial} onClose={close} onSignIn={signIn} />
    </Suspense>
  );
}
