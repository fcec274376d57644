# The engine computes its transcendental functions itself (src/engine/exact_math.h), correctly
# rounded, because the C libraries' differ in the last bit from one library and one processor to
# another. Run as a test:
#   cmake -DSOURCE_DIR=<repo>/src -P check_math_calls.cmake
# Reads every source of the engine's layers under SOURCE_DIR (comments and string literals left
# out) and fails, listing them, on calls of the C library's sin, cos, tan, exp, log, pow and
# their kin, plain, in std:: or in their float and long double forms. sqrt, floor, fabs and the
# like are exact and stay.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_math_calls.cmake: SOURCE_DIR is not the source directory")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(names sin cos tan asin acos atan atan2 sinh cosh tanh asinh acosh atanh exp exp2 exp10 expm1
          log log2 log10 log1p pow cbrt hypot erf erfc tgamma lgamma sincos)
set(forms "")
foreach(name IN LISTS names)
  list(APPEND forms ${name} ${name}f ${name}l)
endforeach()

set(faults "")
set(count 0)
foreach(layer engine music patterns design synth arrange)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h
       ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    math(EXPR count "${count} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
      # Calls (a name before an opening parenthesis) and std:: names used as values.
      string(REGEX MATCHALL "[A-Za-z0-9_:.]+[ \t]*\\(" calls "${code}")
      string(REGEX MATCHALL "std::[A-Za-z0-9_]+" named "${code}")
      set(found "")
      foreach(token IN LISTS calls named)
        string(REGEX REPLACE "[ \t]*\\($" "" token "${token}")
        string(REGEX REPLACE "^(std)?::" "" bare "${token}")
        if(bare IN_LIST forms AND NOT token IN_LIST found)
          list(APPEND found ${token})
          string(APPEND faults "  src/${file}:${number}: ${token}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR
          "The C library's transcendentals in the engine (use engine/exact_math.h):\n${faults}")
endif()
message(STATUS "None of the engine's ${count} sources calls the C library's transcendentals")
