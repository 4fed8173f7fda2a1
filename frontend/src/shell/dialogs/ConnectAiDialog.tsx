import { useEffect, useRef, useState } from "react";
import {
  aiOffSomewhere,
  CONNECT_AI_TEXT,
  CONNECTOR_POLL_MS,
  COPIED_MS,
  connectAiScope,
  connectedLabel,
  connectorAddress,
  markConnectAiOffered,
  newConnector,
  pageFlags,
  shouldPromptConnectAi,
  turnConnectPromptOff,
  type AiConnector,
  type ConnectAiOffer,
} from "../../server/connectAi";
import { listAiConnectors } from "../../server/endpoints";
import { listedOnScreen } from "../../store/boundFolders";
import { ModalFrame } from "../start/ModalFrame";
import { useApp, useAppStore } from "../common/storeContext";
import "../../styles/guidance.css";

const COPY_FAILED = "Couldn't copy it. The address is selected: copy it with your keyboard.";

/** Lists the account's connectors now, on each poll and on focus, until one appears. */
function useNewConnector(accountKey: string): AiConnector | null {
  const store = useAppStore();
  const [found, setFound] = useState<AiConnector | null>(null);
  useEffect(() => {
    let live = true;
    let asking = false;
    const ask = async () => {
      const client = store.getState().accounts.find((a) => a.key === accountKey)?.client;
      if (asking || client === undefined) return;
      asking = true;
      try {
        const listed = (await listAiConnectors(client)) as unknown as AiConnector[];
        const fresh = newConnector([], listed);
        if (live && fresh !== undefined) setFound(fresh);
      } catch (error) {
        console.warn("[connect AI] could not list the connectors", error);
      } finally {
        asking = false;
      }
    };
    void ask();
    const timer = setInterval(() => void ask(), CONNECTOR_POLL_MS);
    const onFocus = () => void ask();
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [accountKey, store]);
  return found;
}

function ConnectAiStep({ offer }: { offer: ConnectAiOffer }) {
  const store = useAppStore();
  const offSomewhere = useApp((s) =>
    aiOffSomewhere(
      s.vaults.map((v) => ({ organizationId: v.orgId, aiAllowed: v.aiAllowed as boolean | undefined })),
      offer,
      s.activeAccountKey,
    ),
  );
  const connected = useNewConnector(offer.accountKey);
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");
  const field = useRef<HTMLInputElement>(null);
  const address = connectorAddress(offer.serverUrl);

  useEffect(() => {
    if (copy !== "copied") return;
    const timer = setTimeout(() => setCopy("idle"), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copy]);

  const done = () => {
    markConnectAiOffered(offer.accountKey, pageFlags);
    store.getState().closeConnectAi();
  };
  const copyAddress = async () => {
    try {
      await navigator.clipboard.writeText(address);
      setCopy("copied");
    } catch {
      field.current?.focus();
      field.current?.select();
      setCopy("failed");
    }
  };

  return (
    <ModalFrame
      titleId="connect-ai-title"
      className="vault-folder-prompt connect-ai"
      backdropClassName="vault-folder-backdrop"
      onClose={done}
    >
      <p className="step muted">{offer.joined ? `You've joined ${offer.workspaceName}` : "Your channels are ready"}</p>
      <h2 id="connect-ai-title">Connect your AI</h2>
      <p>{connectAiScope(offer.workspaceName, offSomewhere)}</p>
      <ul className="connect-ai-points">
        <li>
          <strong>Your AI reads from Tavlen</strong> So it sees the same notes your team does, from anywhere, even when
          this computer is off.
        </li>
        <li>
          <strong>The folder on this computer</strong> is your own copy. Apps on this computer, Obsidian included, can
          open it too.
        </li>
      </ul>
      <label htmlFor="connector-address">Your connector address</label>
      <div className="connector-address">
        <input id="connector-address" ref={field} readOnly value={address} onFocus={(e) => e.currentTarget.select()} />
        <button type="button" onClick={() => void copyAddress()}>
          {copy === "copied" ? "Copied ✓" : "Copy"}
        </button>
      </div>
      {copy === "failed" ? (
        <p role="alert" className="error-line">
          {COPY_FAILED}
        </p>
      ) : null}
      <p className="muted">
        In your AI&apos;s settings, add a connector and paste this address. Your browser then asks you to approve it,
        signed in as {offer.email}. {CONNECT_AI_TEXT.planNote}
      </p>
      {connected === null ? (
        <p className="connect-ai-waiting" role="status">
          {CONNECT_AI_TEXT.waiting}
        </p>
      ) : (
        <p className="connect-ai-connected" role="status">
          <strong>{connectedLabel(connected)}</strong> Now try asking it: “{CONNECT_AI_TEXT.question}.”
        </p>
      )}
      <p className="muted">
        Already keep work in Claude Projects or ChatGPT? Those files stay there. Ask your AI to move what you still need
        into the right channel.
      </p>
      <div className="actions">
        <button type="button" onClick={done}>
          Not now
        </button>
        <button type="button" className="primary" onClick={done}>
          Continue
        </button>
      </div>
      <p className="muted">
        You can connect or disconnect your AI any time: click your picture, then Settings, then AI connector under your
        account.
      </p>
    </ModalFrame>
  );
}

/** The connect-your-AI step while the store holds the offer, kept away while a channel is being made. */
export function ConnectAiDialog() {
  const offer = useApp((s) => s.connectAiOffer);
  const creating = useApp((s) => s.channelCreation !== null);
  if (offer === null || creating) return null;
  return <ConnectAiStep key={offer.accountKey} offer={offer} />;
}

/**
 * The banner that asks to connect an AI: for the active account with a workspace in view, while no
 * connect-AI offer is open and no note is on screen. The connector list is asked for on mount and on
 * every window focus while signed in; an account that has a connector never sees the prompt again.
 */
export function ConnectAiPrompt() {
  const store = useAppStore();
  const accountKey = useApp((s) => s.activeAccountKey);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const orgId = useApp((s) => listedOnScreen(s)?.orgId ?? s.session?.activeOrganizationId ?? null);
  const offerOpen = useApp((s) => s.connectAiOffer !== null);
  const noteBusy = useApp((s) => s.openNote !== null || s.openingNotePath !== null);
  const [connectors, setConnectors] = useState<AiConnector[] | null>(null);
  const [, setTurnedOff] = useState(false);
  useEffect(() => {
    setConnectors(null);
    if (accountKey === null || !signedIn) return;
    let live = true;
    let asking = false;
    const ask = async () => {
      const client = store.parts.accounts.activeAccount()?.client;
      if (asking || client === undefined) return;
      asking = true;
      try {
        const listed = (await listAiConnectors(client)) as unknown as AiConnector[];
        if (!live) return;
        if (listed.length > 0) turnConnectPromptOff(accountKey, pageFlags);
        setConnectors(listed);
      } catch (error) {
        console.warn("[connect AI] could not list the connectors", error);
      } finally {
        asking = false;
      }
    };
    void ask();
    const onFocus = () => void ask();
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [accountKey, signedIn, store]);
  if (accountKey === null || orgId === null || offerOpen || noteBusy) return null;
  if (!shouldPromptConnectAi({ connectors, accountKey }, pageFlags)) return null;
  return (
    <section className="banner update-banner connect-ai-prompt" aria-label="Connect your AI">
      <p>{CONNECT_AI_TEXT.prompt}</p>
      <button type="button" onClick={() => store.getState().openConnectAiFromPrompt()}>
        Connect your AI
      </button>
      <button
        type="button"
        onClick={() => {
          turnConnectPromptOff(accountKey, pageFlags);
          setTurnedOff(true);
        }}
      >
        Turn off
      </button>
    </section>
  );
}
