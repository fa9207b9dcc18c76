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
status=0
# The tests on one screen shape run in one process on one display, each with
# its own start-up (a start-up undoes itself on shutdown), LIMIT seconds each.
on_screen() {
    local screen="$1"
    shift
    local filter
    filter="$(IFS=:; echo "$*")"
    timeout $((limit * $#)) xvfb-run -a -s "-screen 0 $screen" "$tests" --gtest_filter="$filter" || status=1
}
road=(
    KcUiDisplayTest.TheLoginScreenAndCharacterSelectArePictured
    KcUiDisplayTest.TheOptionsButtonOpensTheOptionsAndAShotIsTheWindowsSize
    KcUiDisplayTest.TheAnnouncementAndTheAgreementArePictured
    KcUiDisplayTest.TheAccountWizardsAddressPageIsPictured
    KcUiDisplayTest.TheProgressBarsAndTheClockArePictured
    KcUiDisplayTest.TheWrongPasswordsErrorBoxIsPictured
    KcUiDisplayTest.TheLoadingScreenIsPictured
    KcUiDisplayTest.TheLoadingScreenMatchesItsGolden
    KcUiDisplayTest.TheMapLoadAndTheWorldEntryArePictured
    KcUiDisplayTest.MouseLookWithAnAbsolutePointerTurnsByItsMoves
    KcStoreDisplayTest.TheStoreIsPicturedInItsStates
    # The program's own test map: its pond's water and its clouds.
    KcUiWorldPictureTest.TheTestMapShowsItsPondsWaterAndItsClouds
    # The merchant's buy page with a refusal, with the content's texts.
    KcUiDisplayTest.TheMerchantsBuyPageWithARefusalMatchesItsGolden
    # The guild roster and the score summary banner, with the content's texts.
    KcUiTextsDisplayTest.TheGuildRosterMatchesItsGolden
    KcUiTextsDisplayTest.TheScoreSummaryMatchesItsGolden
    # The match introduction's cards and a book's text page, with the content's texts.
    KcUiMatchBookDisplayTest.TheMatchIntroductionMatchesItsGolden
    KcUiMatchBookDisplayTest.TheBooksTextPageMatchesItsGolden
    # The dialogue bubble and the dialog window, with the content's texts.
    KcUiSpeechDisplayTest.TheDialogueBubbleMatchesItsGolden
    KcUiSpeechDisplayTest.TheDialogWindowMatchesItsGolden
    # The mercenary roster and the stylist with their figures.
    KcUiFigureDisplayTest.TheMercenaryRosterWithItsFiguresMatchesItsGolden
    KcUiFigureDisplayTest.TheStylistIsPictured
    # The attributes window, with the content's texts.
    KcUiDisplayTest.TheAttributesWindowMatchesItsGolden
    # The rolling credits, with the content's texts.
    KcUiCreditsDisplayTest.TheRollingCreditsMatchTheirGolden
    # Full screen on a display of another shape than the picture's.
    KcUiDisplayTest.AFullScreenClickOnPasswordFocusesIt
)
on_screen 1280x1024x24 "${road[@]}"
# Full screen on a display of a second shape.
on_screen 1920x1080x24 KcUiDisplayTest.AFullScreenClickOnPasswordFocusesIt
exit $status
