override_dh_auto_test:
	dh_auto_test -- ARGS+="--no-tests=error -L distribution"
