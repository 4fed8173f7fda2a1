/** The page's one store, given to the views through React context. */
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { AppStoreApi } from "../../store/appStore";
import type { AppStore } from "../../store/appStoreType";

export const StoreContext = createContext<AppStoreApi | null>(null);

/** Reads a slice of the store and re-renders when it changes. */
export function useApp<T>(select: (state: AppStore) => T): T {
  const store = useContext(StoreContext);
  if (store === null) throw new Error("useApp outside the store's provider");
  return useStore(store, select);
}

export function useAppStore(): AppStoreApi {
  const store = useContext(StoreContext);
  if (store === null) throw new Error("useAppStore outside the store's provider");
  return store;
}
