export const state = { draft: null };
