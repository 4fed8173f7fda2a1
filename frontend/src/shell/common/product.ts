export { PRODUCT_NAME } from "../../rules/product";
