#!/usr/bin/env bash
# The in-process app tests of the display road (KcUiDisplayTest) on a virtual
# X display with the SDL host, serving the program's own content set; the
# pictures they take are kept in KEEP_DIR for people to look at.
#   run_display_app.sh TESTS CONTENT_DIR MANIFEST ACCOUNTS KEEP_DIR [LIMIT]
# LIMIT: the seconds each test may take (300).
set -u
tests="$1" content="$2" manifest="$3" accounts="$4" keep="$5" limit="${6:-300}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 0; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
unset WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SDL_FRAMEBUFFER_ACCELERATION=0 KV_DISPLAY_CONTENT="$content/content.dat" KV_DISPLAY_MANIFEST="$manifest" \
    KV_DISPLAY_ACCOUNTS="$accounts" KV_DISPLAY_KEEP="$keep"
# Each test on its own: one start-up per process.
status=0
# run SUITE.TEST [SCREEN]: one test on a display of its own.
run() {
    timeout "$limit" xvfb-run -a -s "-screen 0 ${2:-1280x1024x24}" "$tests" --gtest_filter="$1" || status=1
}
for t in TheLoginScreenAndCharacterSelectArePictured TheOptionsButtonOpensTheOptionsAndAShotIsTheWindowsSize \
    TheAnnouncementAndTheAgreementArePictured; do
    run "KcUiDisplayTest.$t"
done
for t in TheAccountWizardsAddressPageIsPictured TheProgressBarsAndTheClockArePictured \
    TheWrongPasswordsErrorBoxIsPictured TheLoadingScreenIsPictured TheLoadingScreenMatchesItsGolden TheMapLoadAndTheWorldEntryArePictured \
    MouseLookWithAnAbsolutePointerTurnsByItsMoves; do
    run "KcUiDisplayTest.$t"
done
run KcStoreDisplayTest.TheStoreIsPicturedInItsStates
# The program's own test map: its pond's water and its clouds.
run KcUiWorldPictureTest.TheTestMapShowsItsPondsWaterAndItsClouds
# The merchant's buy page with a refusal, with the content's texts.
run KcUiDisplayTest.TheMerchantsBuyPageWithARefusalMatchesItsGolden
# The guild roster and the score summary banner, with the content's texts.
for t in TheGuildRosterMatchesItsGolden TheScoreSummaryMatchesItsGolden; do
    run "KcUiTextsDisplayTest.$t"
done
# The match introduction's cards and a book's text page, with the content's texts.
for t in TheMatchIntroductionMatchesItsGolden TheBooksTextPageMatchesItsGolden; do
    run "KcUiMatchBookDisplayTest.$t"
done
# The dialogue bubble and the dialog window, with the content's texts.
for t in TheDialogueBubbleMatchesItsGolden TheDialogWindowMatchesItsGolden; do
    run "KcUiSpeechDisplayTest.$t"
done
# The mercenary roster and the stylist with their figures.
for t in TheMercenaryRosterWithItsFiguresMatchesItsGolden TheStylistIsPictured; do
    run "KcUiFigureDisplayTest.$t"
done
# The attributes window, with the content's texts.
run KcUiDisplayTest.TheAttributesWindowMatchesItsGolden
# The rolling credits, with the content's texts.
run KcUiCreditsDisplayTest.TheRollingCreditsMatchTheirGolden
# Full screen on displays of two shapes other than the picture's.
for screen in 1280x1024x24 1920x1080x24; do
    run KcUiDisplayTest.AFullScreenClickOnPasswordFocusesIt "$screen"
done
exit $status
