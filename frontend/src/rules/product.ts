/** The product's name, the one constant every text of the page uses. */
export const PRODUCT_NAME = "Tavlen";
