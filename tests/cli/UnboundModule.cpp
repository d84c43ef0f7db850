// A command module built against a library that lacks one of its functions, as after a mismatched update.
extern "C" int linkwatch_function_no_library_has();

extern "C" __attribute__((visibility("default"))) int linkwatch_commands_main()
{
    return linkwatch_function_no_library_has();
}
