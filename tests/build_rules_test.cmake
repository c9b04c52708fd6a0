# Every generated file has its rule in one target's build file. The Makefile generator copies a
# custom command into each target with a rule depending on its output, and a parallel build then
# runs the copies at once (two npm ci in one folder once broke a first build). Run by CTest:
# cmake -DBUILD=<top build directory> -P this.
get_filename_component(BUILD ${BUILD} ABSOLUTE)
# Every directory's targets: CMakeFiles/<target>.dir/build.make at the top and in subdirectories.
file(GLOB_RECURSE build_files ${BUILD}/*/build.make)
list(FILTER build_files INCLUDE REGEX "/CMakeFiles/[^/]+\\.dir/build\\.make$")
set(problems "")
foreach(build_file IN LISTS build_files)
  file(RELATIVE_PATH name ${BUILD} ${build_file})
  # Rule heads: "output: dependency". Make's own lines (.PHONY, suffix and pattern rules,
  # variables) and cmake_force, which every build file declares, are not rules of this project.
  file(STRINGS ${build_file} heads REGEX "^[^#\t .%$][^=]*:")
  set(outputs "")
  foreach(head IN LISTS heads)
    string(REGEX REPLACE "^(([^:\\\\]|\\\\.)*):.*" "\\1" output "${head}")
    string(STRIP "${output}" output)
    if(NOT output STREQUAL "cmake_force")
      list(APPEND outputs "${output}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES outputs)
  foreach(output IN LISTS outputs)
    string(MAKE_C_IDENTIFIER "${output}" key)
    if(DEFINED owner_${key})
      string(APPEND problems "  ${output}: in ${owner_${key}} and ${name}\n")
    else()
      set(owner_${key} ${name})
    endif()
  endforeach()
endforeach()
list(LENGTH build_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no build.make under ${BUILD}/CMakeFiles: not a Makefile build?")
endif()
if(problems)
  message(FATAL_ERROR "rules in more than one target's build file (a parallel build may run them "
                      "twice at once; let one custom target own each, and add_dependencies on it):\n"
                      "${problems}")
endif()
message(STATUS "${count} build files, every rule in one of them")
