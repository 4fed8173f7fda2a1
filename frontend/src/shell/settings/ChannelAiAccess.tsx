/**
 * The channel page "AI access" (`ChannelAi`): whether AI connectors reach the open channel at all
 * (for everyone, set by its managers) and whether the person's own AI does. The channel's AI
 * settings are read again when the page opens and when the server says access changed; while a
 * change runs both switches are busy.
 */
import { useEffect, useState } from "react";
import { useStoreAnswer } from "../start/storeAnswer";
import { failureText } from "../start/startTexts";
import { useApp, useAppStore } from "../common/storeContext";
import { AI_WORDS, fixedOffReason } from "./aiConnector";
import { openChannelId } from "./channelSettings";
import { useChannelFacts } from "./useChannelFacts";
import { ErrorLine, Switch } from "./widgets";
import "./aiAccess.css";

export default function ChannelAiAccess() {
  const store = useAppStore();
  const facts = useChannelFacts();
  const channelId = useApp((s) => openChannelId(s));
  const changes = useApp((s) => s.accessChanges);
  const { busy, error, run: change } = useStoreAnswer();
  const [loadProblem, setLoadProblem] = useState<string | null>(null);

  useEffect(() => {
    if (channelId === null) return;
    store
      .getState()
      .refreshChannelAi(channelId)
      .catch((e) => setLoadProblem(failureText(e)));
  }, [store, channelId, changes]);

  if (channelId === null) return <p>AI access needs sync. Sign in and connect this folder to a channel first.</p>;
  // Missing means on, for the channel and for the person.
  const aiAllowed = facts.listed?.aiAllowed !== false;
  const myAi = facts.listed?.myAi !== false;
  const locked = fixedOffReason(aiAllowed, myAi);

  return (
    <div className="settings-sections channel-ai">
      <section className="settings-section" aria-labelledby="channel-ai-everyone">
        <h3 id="channel-ai-everyone">Everyone&apos;s AI</h3>
        <p className="muted">Applies to: everyone with access to {facts.name}. Owners and admins can change it.</p>
        <div className="channel-ai-row">
          {facts.manager ? (
            <Switch
              label="AI can reach this channel"
              checked={aiAllowed}
              busy={busy}
              onChange={(on) => void change(() => store.getState().setChannelAiAllowed(channelId, on))}
            />
          ) : (
            <p>
              <strong>AI can reach this channel</strong> {aiAllowed ? "On" : "Off"}
            </p>
          )}
          <p className="muted">
            Through each person&apos;s own AI connector, with that person&apos;s access. One switch for everyone who can
            open the channel, guests included.
          </p>
          {facts.manager ? null : (
            <p className="muted">Only an owner, an admin or someone with Full access to this channel can change it.</p>
          )}
        </div>
      </section>

      <section className="settings-section" aria-labelledby="channel-ai-mine">
        <h3 id="channel-ai-mine">Your AI</h3>
        <p className="muted">Applies to: you, in this channel.</p>
        <div className="channel-ai-row">
          <Switch
            label="My AI can reach this channel"
            checked={aiAllowed && myAi}
            busy={busy}
            disabled={locked !== null}
            onChange={(on) => void change(() => store.getState().setMyChannelAi(channelId, on))}
          />
          <p className="muted">Only you. Leave this channel out of your own AI without changing it for anyone else.</p>
          {locked !== null ? <p className="channel-ai-locked">{locked}</p> : null}
        </div>
      </section>

      <p className="muted">{AI_WORDS.channelNote}</p>
      <ErrorLine text={error ?? loadProblem} />
    </div>
  );
}
