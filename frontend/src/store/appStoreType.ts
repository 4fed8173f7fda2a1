/**
 * The store's whole type: the state and every slice's actions. The folder and opening slices call
 * one another through the store's `get()`, so they name this type while sitting below the
 * assembly; the assembly (`appStore.ts`, on top) completes it with each slice's action interface
 * by interface merging, so this module imports the state's type only and no slice.
 */
import type { AppState } from "./appStateTypes";

// Completed in appStore.ts: an interface with no members of its own until the assembly merges in
// the slices' actions.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface AppStore extends AppState {}
