/**
 * The line that sums up sync, as the tray shows it: no channel, signed out, else the sync pill's
 * label; the summary of the other channels follows after a period when there is one.
 */
export function syncPillLabel(state: {
  vaultOpen: boolean;
  signedOut: boolean;
  pillLabel: string;
  others?: string | null;
}): string {
  const label = !state.vaultOpen ? "No channel open" : state.signedOut ? "Signed out, not syncing" : state.pillLabel;
  return state.others ? `${label}. ${state.others}` : label;
}
