# Every extension module of the package: src/frondwise/<path>.cpp is the
# module frondwise.<path with dots>.
file(GLOB_RECURSE _frw_module_sources CONFIGURE_DEPENDS
  RELATIVE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/src/frondwise/*.cpp")
list(SORT _frw_module_sources)
set(FRW_MODULES "")
foreach(_src IN LISTS _frw_module_sources)
  string(REGEX REPLACE "\\.cpp$" "" _mod "${_src}")
  string(REPLACE "/" "." _mod "${_mod}")
  list(APPEND FRW_MODULES "${_mod}")
endforeach()
