/** The sync status pill's label: no channel, signed out, else the channel's label and the others' summary. */
export function syncPillLabel(state: {
  vaultOpen: boolean;
  signedOut: boolean;
  pillLabel: string;
  others?: string | null;
}): string {
  if (!state.vaultOpen) return "No channel open";
  if (state.signedOut) return "Signed out, not syncing";
  return state.others ? `${state.pillLabel}. ${state.others}` : state.pillLabel;
}
