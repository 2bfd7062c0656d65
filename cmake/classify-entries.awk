# Sorts a plug-in's entry files for the build (cmake/SpBuild.cmake):
#   wrap  file-local names only (an unnamed namespace, C-linkage entries):
#         batched, each in a namespace of its own
#   own   file-local names next to global C++ functions or a namespace of the
#         plug-in's: compiled on its own
#   unity no file-local names: CMake's own batches
# Prints "<kind> <file>" per file. Our sources open and close namespaces at
# column 0, with "} // namespace" closing the unnamed one.
function flush() {
  if (file != "") {
    kind = "unity"
    if (unnamed) kind = (global || named) ? "own" : "wrap"
    print kind, file
  }
}
FNR == 1 { flush(); file = FILENAME; unnamed = 0; named = 0; global = 0; inside = 0 }
/^namespace *(\{.*)?$/ { unnamed = 1; inside = 1; next }
/^namespace [A-Za-z_]/ { named = 1; next }
inside && /^\}/ { inside = 0; next }
!inside && /^(const |inline |constexpr )*[A-Za-z_][A-Za-z0-9_:<>]*[ *&]+[*&]*[A-Za-z_][A-Za-z0-9_:]*\(/ &&
  !/^extern "C"/ && !/^static / && !/^using / && !/^return / { global = 1 }
END { flush() }
