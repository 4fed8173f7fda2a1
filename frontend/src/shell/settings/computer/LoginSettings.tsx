/**
 * Opening at login and what closing the window does: the Startup page where the platform has one,
 * and a section of Workspaces and channels where it has not. The switch waits for the host's status
 * and ignores changes while one saves (marked busy rather than disabled, so keyboard focus stays on
 * it); the host's answer replaces the status, a refusal shows its text.
 */
import { useEffect, useState } from "react";
import { getOpenAtLogin, setOpenAtLogin } from "../../../native/commands";
import { PRODUCT_NAME } from "../../common/product";
import { ErrorLine, Switch } from "../widgets";
import { messageOf } from "../channelSettings";
import { Setting } from "./Setting";
import { loginStatusOf, loginWords, type LoginStatus } from "./computerWords";

export function LoginSettings({ platform }: { platform: string }) {
  const [status, setStatus] = useState<LoginStatus | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getOpenAtLogin().then(
      (answer) => live && setStatus(loginStatusOf(answer)),
      (e: unknown) => live && setError(messageOf(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  const change = async (enabled: boolean) => {
    setSaving(true);
    setError(null);
    try {
      setStatus(loginStatusOf(await setOpenAtLogin(enabled)));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };
  const words = loginWords(status?.tray ?? true, platform);
  return (
    <>
      <Setting id="open-at-login" title={`Open ${PRODUCT_NAME} when I log in`} hint={words.hint}>
        <Switch
          label={`Open ${PRODUCT_NAME} when I log in`}
          checked={status?.enabled ?? false}
          disabled={status === null}
          busy={saving}
          onChange={(on) => void change(on)}
        />
        <ErrorLine text={error} />
      </Setting>
      <Setting id="closing-window" title="Closing the window" hint={words.closing} />
    </>
  );
}
