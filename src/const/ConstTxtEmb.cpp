/*
 * Picks one of the built-in texts by row number and system language. ConstTxtEmbGet asks the
 * platform for the code-page class and the locale language at each call, lets
 * ConstTxtEmbPickVariant reduce the pair to a column, and returns that column's pointer into a
 * constant table, which stays valid for the whole run. All columns hold the English text, so the
 * choice of column does not alter what is shown.
 */
#include "const/ConstTxtEmb.h"

#include "base/rtl/EdAssert.h"
#include "platform/system/OsUrl.h"

namespace {

// The column is the language number that ConstTxtEmbPickVariant returns, so the array needs a
// place for each of 0 to 10.
struct EmbRow {
    const char* text[11];
    u32 value;
};

// Only English is written: every language names the English text.
#define KV_EN(s) {{s, s, s, s, s, s, s, s, s, s, s}, 0}

// Rows are known by position alone: a text added or removed in the middle would shift the later
// rows, the start-up failure text at row 61 included. Rows with %u or %S are format texts, so a
// new wording must keep the number, order and type of the placeholders.
const EmbRow kRows[kConstTxtEmbRows] = {
    KV_EN("Korvane is currently installed at this location:"),
    KV_EN("What would you like to do?"),
    KV_EN("Internet Cafe Setup"),
    KV_EN("> Run Korvane from its current location"),
    KV_EN("> Reinstall Korvane to its current location"),
    KV_EN("> Uninstall Korvane"),
    KV_EN("> Patch Korvane"),
    KV_EN("Repairing data archive..."),
    KV_EN("Unable To Connect\n\nKorvane could not reach the Quenstar network. Please check your Internet "
          "connection and firewall settings, then try again."),
    KV_EN("Unable To Install\n\nKorvane could not be installed. Please check that the installation folder can "
          "be written and that the disk has enough free space."),
    KV_EN("Unable To Open Archive File\n\nThe data archive %S could not be opened. It may be in use by another "
          "program or damaged."),
    KV_EN("Already Running\n\nKorvane is already running on this computer."),
    KV_EN("Change..."),
    KV_EN("OK"),
    KV_EN("Connecting to Quenstar"),
    KV_EN("Connecting to Quenstar..."),
    KV_EN("Downloading..."),
    KV_EN("Downloading %u.%uMB (%uKB/sec)"),
    KV_EN("Downloading %uKB (%uKB/sec)"),
    KV_EN("Decompressing"),
    KV_EN("Loading"),
    KV_EN("Download failed!"),
    KV_EN("%u file remaining"),
    KV_EN("%u files remaining"),
    KV_EN("Installing data archive..."),
    KV_EN("Please insert disc %u."),
    KV_EN("Disable virus scanner if you experience installation issues."),
    KV_EN("Korvane"),
    KV_EN("&Location"),
    KV_EN("&Folders"),
    KV_EN("Select installation folder"),
    KV_EN("Invalid folder name"),
    KV_EN("Error: unable to create folder."),
    KV_EN("OK"),
    KV_EN("Cancel"),
    KV_EN("C:\\Program Files"),
    KV_EN("Korvane Web Site"),
    KV_EN("Korvane Support Web Site"),
    // The web addresses are deployment values that this build lacks.
    KV_EN(""),
    KV_EN(""),
    KV_EN("There is not enough free disk space to install Korvane.\n\nRequired:  %u MB\nAvailable: %u MB"),
    KV_EN("Uninstall Successful"),
    KV_EN("&Send report to Quenstar"),
    KV_EN("Don't send"),
    KV_EN("Korvane has encountered a problem and needs to close. Please send the error report to Quenstar "
          "so that the problem can be fixed."),
    KV_EN("Your email address is used only to answer this report and is never shared."),
    KV_EN("&Please enter any notes you think might be helpful to solving this problem."),
    KV_EN("&Include email reply address"),
    KV_EN("Your error log has been sent to Quenstar. Your help is appreciated!"),
    KV_EN("An error prevented your email from being sent to Quenstar!"),
    KV_EN("Cancel send:%u"),
    KV_EN("Sho&w details >>"),
    KV_EN("Korvane"),
    KV_EN("Yes"),
    KV_EN("No"),
    KV_EN("OK"),
    KV_EN("Do you want to continue?"),
    KV_EN("Your video card is not supported by Korvane."),
    KV_EN("The graphics driver has reported an error that Korvane cannot recover from. Korvane needs to close."),
    KV_EN("Unable to initialize 3D output.\n\nPlease make sure that the latest drivers for your video card are "
          "installed."),
    KV_EN("Unable to revert to previous video settings.\n\nPlease restart your computer."),
    KV_EN("Unable To Connect\n\nThe server sent data the client could not read. Please try again later."),
};

#undef KV_EN

}  // namespace

u32 ConstTxtEmbPickVariant(u32 codePage, u32 localeLanguage) {
    switch (codePage) {
    case 1:  // 1252
        // This class covers four languages besides English: locale language 3 gives 3, while 8
        // belongs to another class and gives 0.
        return localeLanguage >= 2 && localeLanguage <= 5 ? localeLanguage : 0;
    case 2:  // 949
        // The classes from here on match one language each: language 1 is taken, and 6 with this
        // class falls back to 0.
        return localeLanguage == 1 ? 1 : 0;
    case 3:  // 950
        return localeLanguage == 6 ? 6 : 0;
    case 4:  // 936
        return localeLanguage == 7 ? 7 : 0;
    case 5:  // 932
        return localeLanguage == 8 ? 8 : 0;
    case 6:  // 1250
        return localeLanguage == 9 ? 9 : 0;
    case 7:  // 1251
        return localeLanguage == 10 ? 10 : 0;
    default:
        // A class outside 1 to 7 agrees with no language.
        return 0;
    }
}

const char* ConstTxtEmbGet(u32 row) {
    KV_ASSERTM(row < kConstTxtEmbRows, "ConstTxtEmb");
    // The variant is within 0 to 10 for any input, so the column needs no check of its own.
    return kRows[row].text[ConstTxtEmbPickVariant(OsGetLanguageFromCodePage(), OsGetLanguageFromLocale())];
}
