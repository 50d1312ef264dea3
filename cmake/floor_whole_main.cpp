// A program that links one floor whole: building it is the check (cmake/floors.cmake).
int main() {
    return 0;
}
