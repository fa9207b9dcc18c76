// Entry point of the client. The start-up sequence arrives with the event
// system; for now the program starts and ends cleanly.
int main(int, char**) {
    return 0;
}
