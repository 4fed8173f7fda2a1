import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { dialogSlot, settingsRequestOf, useDialogRequest, type DialogRequest } from "../dialogs/dialogSlot";
import { SettingsWindow } from "../lazyViews";
import { useApp, useAppStore } from "../common/storeContext";
import { refusedRequest, type SettingsRequest } from "./settingsModel";

interface Shown {
  initial: SettingsRequest;
  /** The dialog slot's request the window was opened or last moved for, if any. */
  from: DialogRequest | null;
}

/**
 * Where the shell shows the settings window, loaded on first use: a settings request in the dialog
 * slot opens it on its surface, and the store's channel-settings request on the channel surface at
 * its tab, winning over a slot request that comes at the same time. Each request moves the window
 * once; a request for a page the window does not know shows nothing. Closing clears both and gives focus back where the slot's request found it.
 * A sign-in asked for while it is open closes it, so the sign-in can be answered.
 */
export function SettingsSlot() {
  const store = useAppStore();
  const channelRequest = useApp((s) => s.settingsRequest);
  const slotRequest = useDialogRequest();
  const [shown, setShown] = useState<Shown | null>(null);
  const [seenToken, setSeenToken] = useState<number | null>(null);
  const [seenRequest, setSeenRequest] = useState<DialogRequest | null>(null);

  // Each request is acted on once, while rendering, so the window opens in the same pass. The
  // dialog slot refuses unknown requests itself; a channel tab the window does not know is refused
  // here.
  const channelRefusal =
    channelRequest === null ? null : refusedRequest({ surface: "channel", page: channelRequest.tab });
  if (channelRequest !== null && channelRequest.token !== seenToken) {
    setSeenToken(channelRequest.token);
    setSeenRequest(slotRequest);
    if (channelRefusal === null)
      setShown({ initial: { surface: "channel", page: channelRequest.tab }, from: shown?.from ?? null });
  } else if (slotRequest !== seenRequest) {
    setSeenRequest(slotRequest);
    const initial = slotRequest === null ? null : settingsRequestOf(slotRequest);
    if (initial !== null) setShown({ initial, from: slotRequest });
  }
  useEffect(() => {
    if (channelRefusal === null) return;
    console.warn(`[settings] refused a settings request: ${channelRefusal}`);
    store.setState({ settingsRequest: null });
  }, [store, channelRefusal]);

  const from = shown?.from ?? null;
  const close = useCallback(() => {
    setShown(null);
    store.setState({ settingsRequest: null });
    if (from !== null) dialogSlot.close(from);
  }, [store, from]);
  const signIn = useCallback(() => {
    close();
    store.getState().setAuthPrompt("sign-in");
  }, [store, close]);
  // A sign-in asked for while the window is open (an account put on screen that holds none) is
  // answered on the page, so the window gives way to it.
  const prompt = useApp((s) => s.authPrompt);
  const lastPrompt = useRef(prompt);
  useEffect(() => {
    const before = lastPrompt.current;
    lastPrompt.current = prompt;
    if (prompt === "sign-in" && before !== "sign-in" && shown !== null) close();
  }, [prompt, shown, close]);
  if (shown === null) return null;
  return (
    <Suspense fallback={null}>
      <SettingsWindow initial={shown.initial} onClose={close} onSignIn={signIn} />
    </Suspense>
  );
}
