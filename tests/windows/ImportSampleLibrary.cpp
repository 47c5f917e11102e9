// A DLL that is not Windows' own, for the check of the programs' imports.
extern "C" __declspec(dllexport) int korv_sample_value() {
    return 1;
}
