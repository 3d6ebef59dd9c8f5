// Addresses the page may open or reach. They are settings of the build and the
// only places where outside addresses are named.

/** The product's web site: https, pages per language under "<home><lang>". */
export const SITE_HOME = "https://quillmarsh.app/";
/** The site's https address without the trailing "/", for prefix tests. */
export const SITE_ORIGIN = SITE_HOME.replace(/\/$/, "");

export function is_site_address(url: string): boolean {
  return url === SITE_ORIGIN || url.startsWith(SITE_HOME) || url.startsWith(SITE_ORIGIN + "?");
}

/** The feedback board (an outside https page). */
export const FEEDBACK_PAGE = "https://feedback.quillmarsh.app/";
/** Where e-mailed feedback goes. */
export const FEEDBACK_EMAIL = "feedback@quillmarsh.app";
/** The Chinese user group's number, shown with a copy button. */
export const USER_GROUP_NUMBER = "738215946";
/** The release server, which also serves the user groups' pictures under "/contact/". */
export const RELEASE_SERVER = "https://releases.quillmarsh.app";
