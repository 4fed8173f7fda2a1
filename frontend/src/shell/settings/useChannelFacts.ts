import { useShallow } from "zustand/react/shallow";
import { useApp } from "../common/storeContext";
import { channelFacts, type ChannelFacts } from "./channelSettings";

/** The open channel's facts, re-rendering only when one of them changes. */
export const useChannelFacts = (): ChannelFacts => useApp(useShallow(channelFacts));
