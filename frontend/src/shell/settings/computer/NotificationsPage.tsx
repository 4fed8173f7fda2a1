/** The Notifications page of the computer settings: the mention chime, saved as it is switched. */
import { useApp, useAppStore } from "../../common/storeContext";
import { Switch } from "../widgets";
import { Setting } from "./Setting";

export default function NotificationsPage() {
  const store = useAppStore();
  const on = useApp((s) => s.mentionSound);
  return (
    <Setting id="mention-chime" title="Mention chime" hint="Play a sound when a teammate pings you.">
      <Switch label="Mention chime" checked={on} onChange={(next) => store.getState().setMentionSound(next)} />
    </Setting>
  );
}
