find_program(NPM_EXECUTABLE npm REQUIRED)
set(FRW_FRONTEND_DIR "${CMAKE_SOURCE_DIR}/frontend")
set(FRW_LABEXT_DIR "${CMAKE_SOURCE_DIR}/frondwise/labextension")
# JupyterLab's builder runs helper commands from the Python environment's
# scripts folder, which need not be on PATH (a venv that is not activated).
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_path('scripts'))"
  OUTPUT_STRIP_TRAILING_WHITESPACE OUTPUT_VARIABLE FRW_PYTHON_SCRIPTS)
file(GLOB_RECURSE FRW_FRONTEND_SOURCES CONFIGURE_DEPENDS
  "${FRW_FRONTEND_DIR}/src/*" "${FRW_FRONTEND_DIR}/style/*")

add_custom_command(
  OUTPUT "${FRW_FRONTEND_DIR}/node_modules/.package-lock.json"
  COMMAND "${NPM_EXECUTABLE}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${FRW_FRONTEND_DIR}"
  DEPENDS "${FRW_FRONTEND_DIR}/package.json" "${FRW_FRONTEND_DIR}/package-lock.json"
  COMMENT "Installing the frontend's npm packages")

add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/frontend.stamp"
  COMMAND "${NPM_EXECUTABLE}" run build:lib
  COMMAND "${CMAKE_COMMAND}" -E env "PATH=${FRW_PYTHON_SCRIPTS}:$ENV{PATH}"
          "${Python_EXECUTABLE}" -m jupyterlab.labextensions build "${FRW_FRONTEND_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/frontend.stamp"
  WORKING_DIRECTORY "${FRW_FRONTEND_DIR}"
  DEPENDS "${FRW_FRONTEND_DIR}/node_modules/.package-lock.json" ${FRW_FRONTEND_SOURCES}
          "${FRW_FRONTEND_DIR}/package.json" "${FRW_FRONTEND_DIR}/tsconfig.json"
  COMMENT "Building the JupyterLab extension")
add_custom_target(frontend ALL DEPENDS "${CMAKE_BINARY_DIR}/frontend.stamp")

if(DEFINED SKBUILD_DATA_DIR)
  install(DIRECTORY "${FRW_LABEXT_DIR}/"
          DESTINATION "${SKBUILD_DATA_DIR}/share/jupyter/labextensions/frondwise")
endif()
